#pragma once
// The barcode script plug-in: its module record and its counted start and
// stop. The start registers the global function getBarCodePluginManager and
// the class BarCodePluginManager; it needs the script runtime (-1 without it,
// nothing logged) and stops once on the context's CLOSED.

#include "src/ScriptPlugins/moxScriptPluginFrame.h"
#include "src/ScriptPlugins/zecBarCodePlugin.h"

namespace MOX {

using moxcBarCodeModule = moxcScriptPluginModule<zecBarCodePlugin>;

moxcBarCodeModule& barCodeModule();
int startBarCodePlugin();
int stopBarCodePlugin();

}  // namespace MOX
