#pragma once
// Base of the main window: a frameless, translucent dialog that paints one
// background image, shows a title at its top left, carries five image
// buttons at its top right and moves when dragged by its top band.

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
