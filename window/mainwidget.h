#pragma once
// The start page: three large picture buttons (Backup, Restore, Tools) whose
// heading and description show while the pointer is over them, a Quit button
// and the language list.

#include <QPushButton>
#include <QWidget>

class QComboBox;
class QEnterEvent;
class QLabel;

// A push button that reports the pointer entering it.
class EventButton : public QPushButton
{
    Q_OBJECT
public:
    explicit EventButton(QWidget *parent = nullptr);

signals:
    void enterButton();

protected:
    void enterEvent(QEnterEvent *event) override;
};

class MainWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MainWidget(QWidget *parent = nullptr);

    // Sets every text again in the current language.
    void Retranslate();

    // Whether the Restore and Tools buttons lead anywhere. Until their pages
    // exist the buttons are disabled and their tool tips say why.

    EventButton *BackupButton() const { return m_bkButton; }
    EventButton *RestoreButton() const { return m_rtButton; }
    EventButton *ToolsButton() const { return m_toolButton; }
    QPushButton *QuitButton() const { return m_quitButton; }
    QComboBox *LanguageList() const { return m_languageList; }
    QLabel *ArrowLabel() const { return m_arrowLabel; }
    // 0 Backup, 1 Restore, 2 Tools.
    QLabel *Heading(int index) const { return m_headings[index]; }
    QLabel *Description(int index) const { return m_descriptions[index]; }

signals:
    void SigBackBtnClicked();
    void SigRestoreBtnClicked();
    void SigToolBtnClicked();
    void SigLanguageChanged(int index);

public slots:
    void showBk();
    void showRt();
    void showTools();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ShowPair(int index, int arrowX);
    void RetranslateButtons();

    EventButton *m_bkButton;
    EventButton *m_rtButton;
    EventButton *m_toolButton;
    QLabel *m_captions[3];
    QLabel *m_arrowLabel;
    QLabel *m_headings[3];
    QLabel *m_descriptions[3];
    QPushButton *m_quitButton;
    QComboBox *m_languageList;
};
