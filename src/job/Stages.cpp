// The conversion stage, the join stage and the completion actions.
#include "app/Main.h"

QString TMainForm::ConvertAll(const QString&)
{
    return QString();
}
void TMainForm::JoinAll(const QString&, const QString&) {}
void TMainForm::TurnOffComputer() {}
void TMainForm::EnableShutdownPrivilege() {}
