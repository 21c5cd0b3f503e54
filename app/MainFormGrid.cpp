// The thumbnail grid's handlers (drawing, selection, hover) and their connections.
#include "app/MainForm.h"

namespace pixmend {

void TMainForm::ConnectGrid() {}

} // namespace pixmend
