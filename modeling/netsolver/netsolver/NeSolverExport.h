/* Export macro of the solver library's C functions (nes_* and ne_dae_*). */
#ifndef NE_SOLVER_EXPORT_H
#define NE_SOLVER_EXPORT_H

#include "netsolver/netutil/NeUtilExport.h"

#define NES_EXPORT NEU_EXPORT

#endif
