// The recovery of the selected images into the output folder, and its connections.
#include "app/MainForm.h"

namespace pixmend {

void TMainForm::ConnectRecovery() {}

} // namespace pixmend
