/* Everything a host needs: the basic types, the result codes and the four tables (main, aux,
 * configuration, UI). The token driver contract (obr_driver.h) is for driver writers and is not
 * included here. C99-clean and C++-clean. */
#ifndef OBRION_OBRION_H
#define OBRION_OBRION_H

#include "obr_types.h"
#include "obr_result.h"
#include "obr_main.h"
#include "obr_aux.h"
#include "obr_cfg.h"
#include "obr_ui.h"

#endif
