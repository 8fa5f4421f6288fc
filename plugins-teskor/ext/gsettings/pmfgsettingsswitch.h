/* The switch bins as this module registers them: the gconf module's sources compiled under
 * the type names "PmfGSettingsSwitchSink" and "PmfGSettingsSwitchSrc". */
#pragma once

#include "plugins-oskel/ext/gconf/pmfswitchsink.h"
#include "plugins-oskel/ext/gconf/pmfswitchsrc.h"

G_BEGIN_DECLS

typedef PmfSwitchSink PmfGSettingsSwitchSink;
typedef PmfSwitchSinkClass PmfGSettingsSwitchSinkClass;
typedef PmfSwitchSrc PmfGSettingsSwitchSrc;
typedef PmfSwitchSrcClass PmfGSettingsSwitchSrcClass;

G_END_DECLS
