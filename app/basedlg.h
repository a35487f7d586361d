#pragma once
// Frameless main-window base. With no system frame the window has to draw its
// own title bar and buttons and handle dragging itself; only the top band
// drags, so clicks on the page below are never taken for a move.

#include <QDialog>
#include <QPoint>
#include <QString>

#include "windowdrag.h"

class QLabel;
class QPushButton;

class BaseDlg : public QDialog
{
    Q_OBJECT
public:
    explicit BaseDlg(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    bool IsDragging() const { return m_drag.m_bDrag; }

protected:
    // Creates the title-bar buttons against the dialog's current width: the
    // derived class calls it once, after giving the dialog its final size.
    void InitTitleButtons();
    // Tool tips and accessible names of the title-bar buttons in the current
    // language.
    void RetranslateTitleButtons();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void helpBtnClicked();
    void infoBtnClicked();
    void homeBtnClicked();

protected:
    WindowDrag m_drag;
    int m_width;
    int m_height;
    QPushButton *m_closeButton;
    QPushButton *m_minButton;
    QPushButton *m_helpButton;
    QPushButton *m_infoButton;
    QPushButton *m_bigButton;
    QString m_bgImage;
    QLabel *m_titleLabel;
};
