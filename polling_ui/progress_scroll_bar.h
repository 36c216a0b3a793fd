#pragma once

#include <QScrollBar>

// The vertical scroll bar of a progress memo: it looks and behaves as the
// style's own scroll bar, and is cheaper to paint where many windows show one
// at once (every session window of the polling) and their memos grow a line at
// a time.
//
// - At rest (no mouse on it, no button held on it) its picture comes from a
//   store of pictures shared by all such bars, kept by everything the style
//   draws a scroll bar from: the style, its size and pixel ratio, the state,
//   range, position, steps and direction, the palette and font of the bar and
//   of the memo. A bar that looks like another one painted before is copied
//   instead of drawn anew. Pictures are made only for styles that draw a
//   resting scroll bar from these alone (no animation, no style sheet).
// - Whenever its picture covers every pixel it tells its parents so (opaque
//   painting), and they are not painted anew under it.
//
// One thread: the GUI thread.
class TProgressScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit TProgressScrollBar(QWidget *parent = nullptr);

    // Pictures kept for all bars, and how often a paint found its picture
    // there (for tests and measurements).
    static int StoredPictures();
    static int PictureHits();
    static void ForgetPictures();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The style draws this bar from its option alone just now.
    bool AtRest() const;

    bool m_pressed = false;
};
