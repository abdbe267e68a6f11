# stage(NAME MINUTES [NEEDS STAGE...] [LABELS LABEL...] [RUN COMMAND...]):
# a CTest test that runs .ci/stages/NAME, or COMMAND, at the top of the
# checkout, for MINUTES at most, in an environment of its own: Debian's
# standard PATH, C.UTF-8, CI_STAGE, CI_OUT (the run's folder), CI_LABELS,
# CYFRY_SKIPS empty (no test may skip unannounced), and of the caller's
# only HOME, CI and CI_JOBS. Its output lands in CI_OUT/log/NAME.log too,
# and CI_OUT/log/NAME.passed when it passes, which a signed release asks
# of every stage before it (tools/release). Every stage needs install, or
# if quick, install-quick; a need that is no stage fails configuring
# (stage_check), since CTest would ignore it.
#
# The labels: root, network (apt or npm), binfmt (qemu-user:
# .ci/lib/binfmt.sh), quick (neither root nor network, after
# install-quick), ships (what a release ships, which reprotest rebuilds).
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
# stages: PRESET, and PRESET-tests for one that packs (.ci/bin/workflow).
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
