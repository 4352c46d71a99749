// The toolkit foundation in one include: drawing layer, settings, input, expanded memory, save
// areas, start-up.
#pragma once
#include "toolkit/bgiinvr.h"
#include "toolkit/bgirect.h"
#include "toolkit/bgisetr.h"
#include "toolkit/bgitext.h"
#include "toolkit/isems.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"
