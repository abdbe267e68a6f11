# stage(NAME MINUTES [NEEDS STAGE...] [LABELS LABEL...] [RUN COMMAND...]):
# one CI stage, as a CTest test. It runs .ci/stages/NAME, or COMMAND, at
# the top of the checkout, from an environment of its own, whatever the
# caller's: Debian's standard PATH, the locale C.UTF-8, CI_STAGE naming
# it, CI_OUT the run's folder, CI_LABELS its labels, CYFRY_SKIPS empty (no
# test may skip that does not say so itself), and of the caller's only
# HOME, CI and CI_JOBS. MINUTES is its limit, after which CTest kills it
# and everything it started. Its output goes to CI_OUT/log/NAME.log too,
# so that a run that is stopped still shows what it wrote, and
# CI_OUT/log/NAME.passed says that it passed in this run, which a signed
# release asks of every stage before it (tools/release).
#
# Every stage needs install, but install itself and those labelled quick,
# which need only install-quick. A stage's needs run before it, and one
# that fails leaves its dependents not run, failed; a need that is no
# stage fails configuring (stage_check, called last), since CTest would
# ignore it.
#
# The labels: root (it must run as root), network (apt or npm), binfmt
# (foreign programs under qemu-user: .ci/lib/binfmt.sh), quick (no root
# or network once install-quick has passed), ships (it makes what a
# release ships, which the hostile build makes again).
set(stage_labels root network binfmt quick ships)
set(stage_environment
	PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
	LANG=C.UTF-8 CI_OUT=${CI_OUT} CYFRY_SKIPS=)
foreach(variable HOME CI CI_JOBS)
	if(DEFINED ENV{${variable}})
		list(APPEND stage_environment "${variable}=$ENV{${variable}}")
	endif()
endforeach()

function(stage name minutes)
	cmake_parse_arguments(PARSE_ARGV 2 s "" "" "NEEDS;LABELS;RUN")
	if(s_UNPARSED_ARGUMENTS)
		message(FATAL_ERROR "stage ${name}: no keyword takes"
			" '${s_UNPARSED_ARGUMENTS}' (NEEDS, LABELS, RUN)")
	endif()
	if(NOT minutes MATCHES "^[1-9][0-9]*$")
		message(FATAL_ERROR "stage ${name}: its limit '${minutes}' is no"
			" number of minutes")
	endif()
	if(TEST ${name})
		message(FATAL_ERROR "stage ${name}: declared twice")
	endif()
	foreach(label IN LISTS s_LABELS)
		if(NOT label IN_LIST stage_labels)
			message(FATAL_ERROR "stage ${name}: no label ${label}"
				" (${stage_labels})")
		endif()
	endforeach()
	if(NOT s_RUN)
		set(s_RUN .ci/stages/${name})
	endif()
	if(name MATCHES "^install(-quick)?$")
	elseif(quick IN_LIST s_LABELS)
		list(PREPEND s_NEEDS install-quick)
	else()
		list(PREPEND s_NEEDS install)
	endif()
	if(ships IN_LIST s_LABELS)
		set_property(GLOBAL APPEND PROPERTY stage_ships ${name})
	endif()
	list(JOIN s_LABELS " " labels)
	add_test(NAME ${name} WORKING_DIRECTORY ${CI_TOP}
		COMMAND bash -c "set -o pipefail; \"\$@\" 2>&1 | tee \"\$0.log\" && touch \"\$0.passed\""
			${CI_OUT}/log/${name} env -i ${stage_environment}
			CI_STAGE=${name} "CI_LABELS=${labels}" ${s_RUN})
	math(EXPR seconds "${minutes} * 60")
	set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds}
		COST ${minutes} LABELS "${s_LABELS}" FIXTURES_SETUP ${name}
		FIXTURES_REQUIRED "${s_NEEDS}")
	set_property(GLOBAL APPEND PROPERTY stage_needs ${s_NEEDS})
endfunction()

# workflow(PRESET MINUTES [LABELS LABEL...]): the workflow preset's
# stages. One that packs is two, built once and checked after: PRESET,
# its configure, build and package steps in the workflows' root, which
# publishes, and PRESET-tests, its test steps on that build. One that does
# not pack is one stage, its suite included.
function(workflow preset minutes)
	cmake_parse_arguments(PARSE_ARGV 2 w "" "" "LABELS")
	if(NOT preset IN_LIST stage_workflows)
		message(FATAL_ERROR "workflow ${preset}: CMakePresets.json has no"
			" such workflow preset")
	endif()
	set_property(GLOBAL APPEND PROPERTY stage_declared ${preset})
	if(NOT preset IN_LIST stage_packing)
		stage(${preset} ${minutes} LABELS ${w_LABELS}
			RUN .ci/bin/workflow ${preset} all)
		return()
	endif()
	stage(${preset} ${minutes} NEEDS root-workflows LABELS ships ${w_LABELS}
		RUN .ci/bin/workflow ${preset} build)
	stage(${preset}-tests ${minutes} NEEDS root-workflows ${preset}
		LABELS ${w_LABELS} RUN .ci/bin/workflow ${preset} tests)
endfunction()

# The workflow presets, and those that pack.
file(READ ${CI_TOP}/CMakePresets.json stage_presets)
string(JSON count LENGTH "${stage_presets}" workflowPresets)
math(EXPR last "${count} - 1")
set(stage_workflows "")
set(stage_packing "")
foreach(index RANGE ${last})
	string(JSON preset GET "${stage_presets}" workflowPresets ${index})
	string(JSON name GET "${preset}" name)
	list(APPEND stage_workflows ${name})
	if(preset MATCHES "\"type\" *: *\"package\"")
		list(APPEND stage_packing ${name})
	endif()
endforeach()

# Last: every need is a stage, and every workflow preset a workflow().
function(stage_check)
	get_property(needs GLOBAL PROPERTY stage_needs)
	list(REMOVE_DUPLICATES needs)
	foreach(need IN LISTS needs)
		if(NOT TEST ${need})
			message(FATAL_ERROR "a stage needs ${need}, which is no stage")
		endif()
	endforeach()
	get_property(declared GLOBAL PROPERTY stage_declared)
	foreach(preset IN LISTS stage_workflows)
		if(NOT preset IN_LIST declared)
			message(FATAL_ERROR "the workflow preset ${preset} has no"
				" workflow() in .ci/CMakeLists.txt")
		endif()
	endforeach()
endfunction()
