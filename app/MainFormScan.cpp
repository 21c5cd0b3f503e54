// The folder scan from the main window and its connections.
#include "app/MainForm.h"

namespace pixmend {

void TMainForm::ConnectScan() {}

} // namespace pixmend
