#include "core/frmMain.h"
// placeholder
namespace quarn {
void frmMain::cmdBuy_Click() {}
void frmMain::cmdChange_Click() {}
void frmMain::cmdXieChen_Click() {}
void frmMain::cmdJD_Click() {}
void frmMain::cmdHC_Click() {}
void frmMain::cmdKZ_Click() {}
void frmMain::cmdMP_Click() {}
void frmMain::cmdTG_Click() {}
void frmMain::cmdXL_Click() {}
void frmMain::cmdGL_Click() {}
void frmMain::InstallRouteGuards() {}
}
