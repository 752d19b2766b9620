#pragma once
// The settings and about dialog of the main window: four switches on the
// stored settings, and the about page with the program's links.
#include <QDialog>

class QLabel;
class QPushButton;

class SettingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingDialog(QWidget* parent = nullptr);

    // Switch 1 boss key, 2 background music, 3 operation sounds, 4 zoom.
    void setSwitchStatus(int which, bool on);
    void switchPage(bool settingsPage);

    // For tests and the main window.
    QPushButton* switchButton(int which) const;
    bool isOn(int which) const;
    bool settingsPageShown() const { return onSettingsPage; }

signals:
    void signals_BossKey(bool on);
    void signals_BackgroundMusicStatus(bool on);

private:
    void flip(int which);
    QWidget* find(const char* name) const;

    bool onSettingsPage = true;
    bool switchOn[5] = {false, false, false, false, false};
    QLabel* title = nullptr;
};
