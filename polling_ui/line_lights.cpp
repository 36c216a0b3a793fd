/*
 * Shows a serial port's line states and traffic as small lamps, with one shared timer behind them.
 * The port's signals light TXD, RXD and ERROR at once and leave a note in member flags; Refresh
 * then reads the input lines and uses up those notes, which is how the activity lamps go out
 * again. SetMonitoring enters a row of lights in the shared list or takes it out, and starts or
 * stops the timer to suit. The list holds bare pointers, so a row must leave it before it is
 * destroyed.
 */
#include "polling_ui/line_lights.h"

#include "platform/serial/serial_port.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// The lights that monitor now, in the order they started, and their timer.
std::vector<TLineLights *> s_monitoring;
// A QPointer, because the application object owns the timer: once that has deleted it, this reads
// as null and is not used again.
QPointer<QTimer> s_timer;

} // namespace

TStatusLight::TStatusLight(const QColor &litColor, QWidget *parent)
    : QWidget(parent)
    , m_litColor(litColor)
    , m_notLitColor(Qt::green)
{
    // The lamp covers every pixel of the light: nothing beneath is painted
    // anew when it blinks.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusLight::SetLit(bool lit)
{
    // Refresh sets the lamps on every tick, so an unchanged state must return here without a
    // repaint.
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

QSize TStatusLight::sizeHint() const
{
    return {16, 10};
}

void TStatusLight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(Color());
    // The outline reaches one pixel past the rectangle's size, so a light of 16 by 10 is drawn as
    // 15 by 9 and still filled to its edge.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TLineLights::TLineLights(kwa::serial::SerialPort *port, QWidget *parent)
    : QWidget(parent)
    , m_port(port)
{
    setObjectName(QStringLiteral("ApdSLController1"));
    static const char *const names[LightCount] = {"TXD", "RXD", "CTS", "DSR", "DCD", "ERROR"};
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < LightCount; ++i) {
        const QString name = QString::fromLatin1(names[i]);
        auto *label = new QLabel(name, this);
        label->setObjectName(QStringLiteral("lbl") + name);
        label->setAlignment(Qt::AlignHCenter);
        m_lights[i] = new TStatusLight(i == Error ? QColor(Qt::red) : QColor(Qt::yellow), this);
        m_lights[i]->setObjectName(QStringLiteral("sl") + name);
        layout->addWidget(label, 0, i);
        layout->addWidget(m_lights[i], 1, i, Qt::AlignHCenter);
    }
    if (port) {
        connect(port, &kwa::serial::SerialPort::dataWritten, this, [this] {
            m_sent = true;
            if (m_monitoring)
                m_lights[Txd]->SetLit(true);
        });
        connect(port, &kwa::serial::SerialPort::dataArrived, this, [this] {
            m_received = true;
            if (m_monitoring)
                m_lights[Rxd]->SetLit(true);
        });
        connect(port, &kwa::serial::SerialPort::lineError, this, [this] {
            m_errorTicks = ErrorTicks;
            if (m_monitoring)
                m_lights[Error]->SetLit(true);
        });
    }
}

TLineLights::~TLineLights()
{
    // The lamps are child widgets and still exist at this point, so SetMonitoring can unlight
    // them.
    if (m_monitoring)
        SetMonitoring(false);
}

QTimer *TLineLights::Timer()
{
    return s_timer;
}

void TLineLights::Tick()
{
    // By index: should a refresh end some light's monitoring (a port error
    // ending its session), the list changes under the loop, which then
    // skips a light for this tick at most.
    for (size_t i = 0; i < s_monitoring.size(); ++i)
        s_monitoring[i]->Refresh();
}

void TLineLights::SetMonitoring(bool on)
{
    const bool was = m_monitoring;
    m_monitoring = on;
    m_sent = m_received = false;
    m_errorTicks = 0;
    if (on) {
        // Only a change from off to on adds the row; switching on twice must not enter it twice.
        if (!was)
            s_monitoring.push_back(this);
        if (!s_timer) {
            s_timer = new QTimer(QCoreApplication::instance());
            s_timer->setObjectName(QStringLiteral("LightTimer"));
            s_timer->setInterval(TickMs);
            QObject::connect(s_timer, &QTimer::timeout, &TLineLights::Tick);
        }
        if (!s_timer->isActive())
            s_timer->start();
        Refresh();
    } else {
        if (was)
            s_monitoring.erase(std::find(s_monitoring.begin(), s_monitoring.end(), this));
        if (s_monitoring.empty() && s_timer)
            s_timer->stop();
        for (TStatusLight *light : m_lights)
            light->SetLit(false);
    }
}

void TLineLights::Refresh()
{
    if (!m_monitoring)
        return;
    const kwa::serial::LineStates states = m_port ? m_port->lineStates() : kwa::serial::LineStates();
    m_lights[Cts]->SetLit(states.cts);
    m_lights[Dsr]->SetLit(states.dsr);
    m_lights[Dcd]->SetLit(states.dcd);
    m_lights[Txd]->SetLit(m_sent);
    m_lights[Rxd]->SetLit(m_received);
    m_sent = m_received = false;
    // Tested before it is counted down: set to 20, it keeps the lamp lit for 20 ticks and the 21st
    // puts it out, about two seconds at 100 ms a tick.
    m_lights[Error]->SetLit(m_errorTicks > 0);
    if (m_errorTicks > 0)
        --m_errorTicks;
}
