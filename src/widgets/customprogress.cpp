/*
 * Keeps a progress bar's picture up to date lazily: setvalue only records the look wanted (size,
 * fraction of maximum, or the waiting pattern) and asks for a repaint, and ProgressDrawing draws
 * it the first time anything needs it, whether paintEvent or an accessor. Every accessor and
 * explicit draw composes what is pending first, so an older pending update can never overwrite the
 * border or value picture it reads or replaces. The two pictures are moved into the drawing and
 * back around each composition.
 */
#include "widgets/customprogress.h"

#include <QPainter>

CustomProgress::CustomProgress(QWidget* parent)
    : QWidget(parent)
{
}

void CustomProgress::open()
{
    pi = 3.141592653589793;
    // Redraws the bar at the value already held, now that pi is set for the sine modes.
    setvalue(value);
    Q_EMIT opened();
}

void CustomProgress::setvalue(float v)
{
    // Settings that fail the check, such as a bordered bar under 4 pixels either way, leave
    // nothing to paint.
    if (!checksettings()) {
        // The pictures still follow the update before this one.
        composePending();
        m_composed = QImage();
        update();
        return;
    }
    // NaN compares false both ways and would be stored; it counts as 0.
    if (!(v >= 0))
        v = 0;
    else if (v > double(maximum))
        v = float(maximum);
    // With no positive maximum the held value stays and the bar shows its waiting pattern; with
    // maximum 200 and v 50 the fraction drawn is 0.25.
    if (maximum > 0)
        value = v;
    Look look { *this, size(), maximum <= 0, maximum > 0 ? float(double(v) / maximum) : 0.0f };
    m_pending = std::move(look);
    update();
}

bool CustomProgress::checksettings() { return drawing().checksettings(); }

QImage CustomProgress::composed()
{
    composePending();
    return m_composed;
}

const QImage& CustomProgress::borderp()
{
    composePending();
    return m_borderp;
}

const QImage& CustomProgress::valuep()
{
    composePending();
    return m_valuep;
}

void CustomProgress::drawvalue(float fraction)
{
    composePending();
    ProgressDrawing d = drawing();
    d.drawvalue(fraction);
    m_valuep = d.valuep;
}

void CustomProgress::drawborder()
{
    composePending();
    ProgressDrawing d = drawing();
    d.drawborder();
    m_borderp = d.borderp;
}

void CustomProgress::drawwaiting()
{
    composePending();
    ProgressDrawing d = drawing();
    d.drawwaiting();
    m_valuep = d.valuep;
}

void CustomProgress::composePending()
{
    if (!m_pending)
        return;
    Look look = std::move(*m_pending);
    m_pending.reset();
    // The border and value pictures travel through the drawing and come back as it leaves them.
    ProgressDrawing d(look.settings, look.size, std::move(m_borderp), std::move(m_valuep));
    if (look.waiting)
        d.drawwaiting();
    else
        d.drawvalue(look.fraction);
    m_composed = d.compose();
    m_borderp = std::move(d.borderp);
    m_valuep = std::move(d.valuep);
}

void CustomProgress::paintEvent(QPaintEvent*)
{
    composePending();
    if (m_composed.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_composed);
}
