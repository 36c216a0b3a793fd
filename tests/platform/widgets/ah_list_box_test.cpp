/*
 * Checks a list box that draws its selected item on a coloured bar and can show an image beside
 * each item. The tests read it back through its getters, its geometry helpers and a rendered
 * picture. Each test builds its own box, so nothing carries over between them, but the steps
 * inside a test build on the settings made before them.
 */
#include "platform/widgets/ah_list_box.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

TEST(AHListBox, ANewControlHasItsDocumentedDefaults)
{
    TAHListBox box;
    EXPECT_EQ(box.BarColor(), TAHListBox::FromWindowsColor(14084567));
    // Pins the byte order of the number: 14084567 is 214 * 65536 + 233 * 256 + 215, so the lowest
    // byte is red and the highest blue.
    EXPECT_EQ(box.BarColor(), QColor(215, 233, 214));
    EXPECT_EQ(box.BarStyle(), TAHListBox::tbsLowered);
    EXPECT_EQ(box.Offset(), 3);
    EXPECT_EQ(box.Alignment(), Qt::AlignLeft);
    EXPECT_EQ(box.ImagePos(), TAHListBox::ipLeft);
    EXPECT_FALSE(box.OddEvenColors());
    EXPECT_EQ(box.OddColor(), TAHListBox::FromWindowsColor(13750737));
    EXPECT_EQ(box.EvenColor(), TAHListBox::FromWindowsColor(14803425));
    EXPECT_EQ(box.BarFont().pointSize(), 8);
    EXPECT_EQ(box.BarFontColor(), QColor(Qt::red));
    EXPECT_EQ(box.palette().color(QPalette::Base), TAHListBox::FromWindowsColor(14084567));
}

TEST(AHListBox, ItemHeightFollowsTheTallestOfFontsAndImages)
{
    TAHListBox box;
    const int fonts = std::max(QFontMetrics(box.font()).height(), QFontMetrics(box.BarFont()).height());
    EXPECT_EQ(box.ItemHeight(), fonts + 5);
    QFont big = box.BarFont();
    big.setPointSize(30);
    box.SetBarFont(big, Qt::blue);
    EXPECT_EQ(box.ItemHeight(), QFontMetrics(big).height() + 5);
    // Drops the 30 point font again, so that the image alone decides the height: 64 + 5 = 69.
    box.SetBarFont(box.font(), Qt::red);
    QPixmap tall(16, 64);
    tall.fill(Qt::black);
    box.SetImages({tall});
    EXPECT_EQ(box.ItemHeight(), 64 + 5);
    box.SetImages({});
    box.addItems({"one", "two"});
    box.resize(200, 200);
    EXPECT_EQ(box.visualItemRect(box.item(1)).height(), box.ItemHeight());
}

TEST(AHListBox, BackgroundsAndImagesByItem)
{
    TAHListBox box;
    box.addItems({"a", "b", "c"});
    EXPECT_EQ(box.ItemBackground(1, false), box.palette().color(QPalette::Base));
    box.SetOddEvenColors(true);
    EXPECT_EQ(box.ItemBackground(1, false), box.OddColor());
    EXPECT_EQ(box.ItemBackground(2, false), box.EvenColor());
    // Selection wins over the odd and even colours.
    EXPECT_EQ(box.ItemBackground(2, true), box.BarColor());

    // No image list: no image, whatever the handler says.
    box.OnGetImageIndex = [](TAHListBox *, int index, int &image) { image = index == 1 ? 0 : -1; };
    EXPECT_EQ(box.ImageIndexOf(1), -1);
    QPixmap image(10, 10);
    image.fill(Qt::green);
    box.SetImages({image});
    EXPECT_EQ(box.ImageIndexOf(1), 0);
    EXPECT_EQ(box.ImageIndexOf(0), -1);

    const QRect item(0, 0, 100, 20);
    // Image on the left: the text starts after offset + image + 3.
    EXPECT_EQ(box.TextRect(item, true).left(), 3 + 10 + 3);
    box.SetImagePos(TAHListBox::ipRight);
    // QRect::right() is left + width - 1, here 99, so the text ends at 99 - 16 = 83.
    EXPECT_EQ(box.TextRect(item, true).right(), item.right() - (3 + 10 + 3));
    box.SetImages({});
    EXPECT_EQ(box.TextRect(item, false).left(), 3);
    box.SetAlignment(Qt::AlignRight);
    EXPECT_EQ(box.TextRect(item, false).right(), item.right() - 4);
}

TEST(AHListBox, TheSelectedItemIsDrawnOnTheBar)
{
    TAHListBox box;
    box.resize(120, 100);
    box.addItems({"first", "second"});
    box.setCurrentRow(1);
    box.show();
    QImage shot = box.grab().toImage();
    const QRect second = box.visualItemRect(box.item(1));
    // The point lies 40 pixels right of the row's centre, clear of the left-aligned text, so the
    // pixel shows the bar alone. It is mapped from the viewport to the box because the grab covers
    // the whole box, frame included.
    const QPoint inside = box.viewport()->mapTo(&box, second.center() + QPoint(40, 0));
    EXPECT_EQ(QColor(shot.pixel(inside)), box.BarColor());
    box.SetBarStyle(TAHListBox::tbsColor);
    box.SetBarColor(QColor(0, 0, 255));
    shot = box.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(inside)), QColor(0, 0, 255));
}

} // namespace
