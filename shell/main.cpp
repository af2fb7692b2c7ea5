#include "shell/pivra_app.h"

wxIMPLEMENT_APP(pivra::PivraApp);
