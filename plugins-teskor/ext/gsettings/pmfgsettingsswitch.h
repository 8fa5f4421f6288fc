/* The switch bins as this module registers them: the switch bin library built under the type
 * names "PmfGSettingsSwitchSink" and "PmfGSettingsSwitchSrc". */
#pragma once

#include <pmf/switchbin/pmfswitchsink.h>
#include <pmf/switchbin/pmfswitchsrc.h>

G_BEGIN_DECLS

typedef PmfSwitchSink PmfGSettingsSwitchSink;
typedef PmfSwitchSinkClass PmfGSettingsSwitchSinkClass;
typedef PmfSwitchSrc PmfGSettingsSwitchSrc;
typedef PmfSwitchSrcClass PmfGSettingsSwitchSrcClass;

G_END_DECLS
