/* Cursor lists: doubly linked lists that remember a current position, one per element type. */
#ifndef NEURONS_LIST_T_H
#define NEURONS_LIST_T_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

NEURONS_END_C

#endif /* NEURONS_LIST_T_H */
