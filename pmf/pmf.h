/* The framework core library, libplumora-0.10: one header for everything it exports. */
#pragma once

#include <pmf/pmfbuffer.h>
#include <pmf/pmfbufferlist.h>
#include <pmf/pmfclock.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmferror.h>
#include <pmf/pmfflow.h>
#include <pmf/pmfformat.h>
#include <pmf/pmffraction.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfinit.h>
#include <pmf/pmfiterator.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfpoll.h>
#include <pmf/pmfsegment.h>
#include <pmf/pmfstructure.h>
#include <pmf/pmfsystemclock.h>
#include <pmf/pmftaglist.h>
#include <pmf/pmftagsetter.h>
#include <pmf/pmftask.h>
#include <pmf/pmftaskpool.h>
#include <pmf/pmfutils.h>
#include <pmf/pmfvalue.h>
#include <pmf/pmfversion.h>
