#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QTimer;

namespace kwa::serial {
class SerialPort;
}

// One status light: a small lamp in its lit or its unlit colour.
class TStatusLight : public QWidget
{
    Q_OBJECT

public:
    TStatusLight(const QColor &litColor, QWidget *parent = nullptr);

    bool Lit() const { return m_lit; }
    void SetLit(bool lit);
    QColor LitColor() const { return m_litColor; }
    QColor NotLitColor() const { return m_notLitColor; }
    // The colour shown now.
    QColor Color() const { return m_lit ? m_litColor : m_notLitColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_litColor;
    QColor m_notLitColor;
    bool m_lit = false;
};

// The line-state lights of a serial port, each under a label of its name:
// TXD and RXD light while bytes go out or come in, CTS, DSR and DCD show the
// input lines, ERROR lights for a while after a line error. Lit lights are
// yellow, ERROR red; unlit ones green.
//
// While monitoring, a timer reads the lines and lets the activity lights go
// out; every tick of it (Refresh, which tests may call) is one step: TXD and
// RXD stay lit for the tick after their bytes, ERROR for ErrorTicks ticks.
// One timer ticks all the lights that monitor (every session window has its
// lights, and a timer each would be restarted ten times a second per window);
// it runs while any of them monitors.
//
// One thread: the port's.
class TLineLights : public QWidget
{
    Q_OBJECT

public:
    enum Light
    {
        Txd,
        Rxd,
        Cts,
        Dsr,
        Dcd,
        Error,
        LightCount
    };
    static constexpr int TickMs = 100;
    static constexpr int ErrorTicks = 20;

    explicit TLineLights(kwa::serial::SerialPort *port, QWidget *parent = nullptr);
    ~TLineLights() override;

    // Switches the lights on (they follow the port) or off (all unlit).
    void SetMonitoring(bool on);
    bool Monitoring() const { return m_monitoring; }
    TStatusLight *LightOf(Light light) const { return m_lights[light]; }
    // The timer of all lights (none before any light has monitored).
    static QTimer *Timer();

    // One tick.
    void Refresh();

private:
    QPointer<kwa::serial::SerialPort> m_port;
    static void Tick();

    TStatusLight *m_lights[LightCount];
    bool m_monitoring = false;
    bool m_sent = false;
    bool m_received = false;
    int m_errorTicks = 0;
};
