#!/usr/bin/env bash
# Runs the demonstrations built so far. Their outputs go to <build>/demo-output, a folder of
# their own: deleting it loses no build state.
set -euo pipefail
build=${1:-build}
out="$build/demo-output"
mkdir -p "$out"

echo "== Foundation of the physical-modelling family"
"$build/bin/pm_foundation_demo"

echo
echo "== Network solver: spring-mass-damper through solver system, DAE and explicit simulator"
"$build/bin/pm_netsolver_demo"

echo
echo "== Network engine kernel: a mass on a spring as a hand-built equation system"
"$build/bin/pm_netkernel_demo"

echo
echo "== Network engine kernel: the spring-mass-damper network compiled by the network build"
"$build/bin/pm_netkernel_network_demo"

echo
echo "== Network engine kernel: the spring-mass-damper network as a dynamic system, its methods and the IR of F"
"$build/bin/pm_netkernel_dynsys_demo"

echo
echo "== Network engine kernel: the spring-mass-damper network simulated through the solver libraries, beside libnettest's system and the analytic solution"
"$build/bin/pm_netkernel_simulation_demo"

echo
echo "== IR code generation: an IR module lowered to C, compiled by gcc and run beside its evaluation"
mkdir -p "$out/ircodegen"
"$build/bin/pm_ircodegen_demo" "$out/ircodegen"

echo
echo "== Modelling language: the parse tree of a component file, then a broken copy"
lang="$(dirname "$0")/../modeling/lang"
catalogue="$(dirname "$0")/../platform/pmmsg/catalogues/dnvl.txt"
"$build/bin/pm_lang_demo" "$catalogue" "$lang/testdata/spring.dnv"
# The broken copy opens a parenthesis in the setup function that it never closes.
sed 's/      self.x0 = self.x0 + 1;/      self.x0 = (self.x0 + 1;/' "$lang/testdata/spring.dnv" \
  > "$out/spring_broken.dnv"
if "$build/bin/pm_lang_demo" "$catalogue" "$out/spring_broken.dnv"; then
  echo "the broken copy parsed" >&2
  exit 1
fi

echo
echo "== Modelling language: a component file as host code, each line with the line of the file it stems from"
"$build/bin/pm_langtrans_demo" "$catalogue" "$lang/testdata/component_full.dnv"
# A handle of a named function has no host form: the translation fails at its line.
if "$build/bin/pm_langtrans_demo" "$catalogue" "$lang/testdata/trans_handle.dnv"; then
  echo "the function handle was translated" >&2
  exit 1
fi

echo
echo "== Modelling language in the host: a component file translated, written as a protected-code file and read back"
mkdir -p "$out/langhost"
"$build/bin/pm_langhost_demo" "$catalogue" "$lang/langhost/demo/mass.dnv" "$out/langhost"

echo
echo "== Modelling language end to end: a script run by the host runner builds a mass-spring-damper and a chain of five from the library's language files, simulates them with \"ida\" beside the closed form and draws the positions"
mkdir -p "$out/pmhost"
"$build/bin/pmhost" "$lang/library/demo/msd_demo.m" "$out/pmhost"

echo
echo "== Host context: libhostctx's rows in the test host, and an IR module as a host document"
"$build/bin/pm_hostctx_demo"

echo
echo "== Data manager in the host: libdatahost's unit rows in the test host, and a DataManager.Value"
"$build/bin/pm_datahost_demo"

echo
echo "== Network engine in the host: libnethost's table in the test host, its reserved names and clear, the test system's DAE"
"$build/bin/pm_nethost_demo"

echo
echo "== Network engine in the host: the test system (row 21) simulated by \"ida\" through the simulate gateway (row 18), beside the closed form"
mkdir -p "$out/nethost"
"$build/bin/pm_nethost_simulation_demo" "$out/nethost"
echo "== Network engine in the host: a translational domain and a spring schema built through the host classes"
"$build/bin/pm_nethost_schema_demo"
echo "== Network engine in the host: a network of the run-time block \"integrator\" built from the host and simulated through row 18 with its reset event"
"$build/bin/pm_nethost_integrator_demo"
echo "== Network engine in the host: the oscillator of library items whose host-language equations are compiled into equation libraries, simulated through row 18 beside the closed form"
"$build/bin/pm_nethost_oscillator_demo"
echo "== Network engine in the host: the main road's end, the oscillator of library items written by \"generate\" as a C module, compiled, loaded and simulated beside the in-process system"
"$build/bin/pm_nethost_codegen_demo" "$out/nethost/codegen"

echo
echo "== Visualization: a small mechanism's data tree mirrored into graphics by signature"
"$build/bin/pm_vis_demo"

echo
echo "== Visualization: the mechanism's data tree mirrored into the scene graph, framed by the camera and rendered"
"$build/bin/pm_gx_render_demo" "$out/vis"

echo
echo "== Visualization: libvisgfxhost switched on through its table; a viewer records a scene turning, as PNG frames and an AVI video"
"$build/bin/pm_gxhost_demo" "$out/gxhost"

echo
echo "== Block-diagram side: libnetblock and the builtin libraries in the test host over a test diagram"
"$build/bin/pm_blockbinding_demo"

echo
echo "== CAD bindings: a C plug-in hands a hinged arm to libcadplug, the class package reads the file back"
mkdir -p "$out/cadimport"
rm -f "$out/cadimport/engine.log"
CORVEX_STANDIN_CXS_LOG="$out/cadimport/engine.log" "$build/bin/pmit_plugin_demo" "$out/cadimport/arm.xml"
echo "-- the commands the host engine received:"
cat "$out/cadimport/engine.log"
echo "-- the model read back through the class package \"pmimport\":"
"$build/bin/pm_cadimport_demo" "$out/cadimport/arm.xml"

echo
echo "== Vision: edge map of a sample image"
"$build/bin/edgemap_demo" "$out/edgemap"

echo
echo "== Mechanics: a small machine's run-time data as C, compiled by gcc and run beside the in-process updates"
"$build/bin/pm_mech_rtdata_demo"

echo
echo "== Mechanics: the default machine environment as its host object shows it"
"$build/bin/pm_mech_environment_demo"
echo "== Mechanics: a body's working frames entered as dialog text in mixed units, with their SI positions and rotation matrices"
"$build/bin/pm_mech_frames_demo"

echo
echo "== Mechanics: the machine kernel of a double pendulum's test diagram: blocks, topology digest, parameter checksum and netlist"
"$build/bin/pm_mech_machine_demo"

echo
echo "== Mechanics: the kinematic graph and tree of branches of a double pendulum's objects, and its joints' primitives, state counts and engine-record positions"
"$build/bin/pm_mech_tree_demo"

echo
echo "== Mechanics: a double pendulum and a parallelogram four-bar compiled as machines: trees, cut joint, mechanism record and the bodies posed from it beside the closed form"
"$build/bin/pm_mech_compile_demo"

echo
echo "== Mechanics: the host module loaded by name, the pendulum and the four-bar compiled through the domain's callbacks, and the engine's generated modules compiled by gcc, rebuilding the mechanisms beside the in-process values"
"$build/bin/pm_mech_host_demo"

echo
echo "== Mechanics: the double pendulum and the four-bar swinging under gravity in the engine stand-in (Bullet), shown by the machine view and recorded as videos, with a hinge angle against time"
"$build/bin/pm_mech_motion_demo" "$out/mechmotion"

echo
echo "== Vision: part detection and car-model fitting on generated scenes"
"$(dirname "$0")/vision_demo.sh" "$build"

echo
echo "Demo outputs: $(cd "$out" && pwd)"
