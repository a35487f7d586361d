#pragma once
// The program's frameless windows move when the user drags them: from a
// press anywhere (message box), in the top band (main window, options), and
// the window follows the pointer by its exact offsets until the release.

#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

struct WindowDrag {
    QPoint m_dragPos; // global pointer position of the press or the last step
    QPoint m_movePos; // window position computed in the last step
    bool m_bDrag = false;

    // From mousePressEvent: a drag starts when the press lies in the band.
    void Press(const QMouseEvent *event, bool inBand)
    {
        m_dragPos = event->globalPosition().toPoint();
        m_bDrag = inBand;
    }
    // From mouseMoveEvent: moves `window` along while a drag is under way.
    void Move(QWidget *window, const QMouseEvent *event)
    {
        if (!m_bDrag)
            return;
        const QPoint global = event->globalPosition().toPoint();
        m_movePos = window->pos() + (global - m_dragPos);
        m_dragPos = global;
        window->move(m_movePos);
    }
    void Release() { m_bDrag = false; }
};
