#pragma once
// Tells the user that the machine has no network connection.
#include <QDialog>

class NoNetworkDlg : public QDialog
{
    Q_OBJECT
public:
    explicit NoNetworkDlg(QWidget* parent);
};
