/* The framework core library, libplumora-0.10: one header for everything it exports. */
#pragma once

#include <pmf/pmferror.h>
#include <pmf/pmfflow.h>
#include <pmf/pmfinit.h>
#include <pmf/pmfiterator.h>
#include <pmf/pmftaglist.h>
#include <pmf/pmfversion.h>
