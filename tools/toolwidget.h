#pragma once
// The tools page of the main window: the log view and the image explorer at
// one place, one shown at a time, chosen by two clickable title pairs on the
// left ("Log" / "operation log", "Explorer" / "extract file"); the active
// pair is orange and an arrow points at it. Return leads to the start page.

#include <QWidget>

class ImageWidget;
class LogWidget;
class QLabel;
class QPushButton;

class ToolWidget : public QWidget
{
    Q_OBJECT
public:
    // Builds the log view (which attaches itself to the log) and the explorer.
    explicit ToolWidget(QWidget *parent = nullptr);

    // 0 the log view, 1 the explorer; any other value changes nothing.
    void ShowPage(int page);
    int CurrentPage() const { return m_page; }
    void Retranslate();

    // Whether the explorer is scanning or extracting: the window stays open
    // and Return waits meanwhile.
    bool IsBusy() const;
    // Asks a running extraction to stop (a scan ends by itself).
    void CancelJobs();

    LogWidget *LogView() const { return m_logWidget; }
    ImageWidget *Explorer() const { return m_imageWidget; }
    QPushButton *ReturnButton() const { return m_returnBtn; }
    QLabel *Arrow() const { return m_arrow; }
    // 0 log title, 1 log caption, 2 explorer title, 3 explorer caption.
    QLabel *TitleLabel(int index) const { return m_labels[index]; }

signals:
    void SigRetruenBtnClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_divider;
    QLabel *m_labels[4];
    QLabel *m_arrow;
    QPushButton *m_returnBtn;
    LogWidget *m_logWidget;
    ImageWidget *m_imageWidget;
    int m_page = 0;
};
