#include "core/frmMain.h"
// placeholder
namespace quarn {
void frmMain::Form_Load() {}
void frmMain::Form_Unload() {}
void frmMain::Timer3_Timer() {}
void frmMain::LoadSettings() {}
void frmMain::SaveSettings() {}
void frmMain::ApplySavedValues() {}
void frmMain::Check1_Click() {}
void frmMain::cmdHelp_Click() {}
}
