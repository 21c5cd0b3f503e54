// The Options command of the main window and its connection.
#include "app/MainForm.h"

namespace pixmend {

void TMainForm::ConnectOptions() {}

} // namespace pixmend
