#include "polling_ui/line_lights.h"

#include "platform/serial/serial_port.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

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
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TLineLights::TLineLights(kwa::serial::SerialPort *port, QWidget *parent)
    : QWidget(parent)
    , m_port(port)
    , m_timer(new QTimer(this))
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
    m_timer->setObjectName(QStringLiteral("LightTimer"));
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &TLineLights::Refresh);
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

void TLineLights::SetMonitoring(bool on)
{
    m_monitoring = on;
    m_sent = m_received = false;
    m_errorTicks = 0;
    if (on) {
        m_timer->start();
        Refresh();
    } else {
        m_timer->stop();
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
    m_lights[Error]->SetLit(m_errorTicks > 0);
    if (m_errorTicks > 0)
        --m_errorTicks;
}
