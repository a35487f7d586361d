#pragma once
// The painted progress bar: a background image with a thin QProgressBar on
// top, whose look comes from the application style sheet.

#include <QPixmap>
#include <QWidget>

class QProgressBar;

class CProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit CProgressBar(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    int value() const;
    QProgressBar *Inner() const { return m_bar; }

public slots:
    // Values outside 0..100 are ignored.
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QProgressBar *m_bar;
    QPixmap m_background; // loaded once, not per paint
};
