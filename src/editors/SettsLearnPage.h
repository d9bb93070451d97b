// Page "Обучение": whether checks take the learning filter into account, its two cut-offs,
// how much it has learned, learning from a folder of mail and forgetting everything.
#pragma once
#include "editors/SettsPage.h"

class QComboBox;
class QPushButton;

namespace qf {

class AppCore;

class SettsLearnPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsLearnPage(AppCore *app = nullptr, QWidget *parent = nullptr);

    // Learns every message under `path` as the kind chosen in LearnKind; returns how many.
    int learnFolder(const QString &path);
    void forgetAll();
    void refreshCounts();

protected:
    void showEvent(QShowEvent *e) override;

private:
    AppCore *app_;
    QLabel *counts_ = nullptr;
    QComboBox *kind_ = nullptr;
};

} // namespace qf
