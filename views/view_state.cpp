#include "views/view_state.h"
