# stage(NAME MINUTES [NEEDS STAGE...] [LABELS LABEL...] [RUN COMMAND...]):
# a CTest test that runs .ci/stages/NAME, or COMMAND, at the top of the
# checkout, for MINUTES at most, with Debian's PATH, C.UTF-8, CI_STAGE,
# CI_OUT (the run's folder), CI_LABELS, CYFRY_SKIPS empty, and of the
# caller's only HOME, CI and CI_JOBS. Its output goes to CI_OUT/log/NAME.log
# too, and a pass leaves CI_OUT/log/NAME.passed, which tools/release asks
# for. Every stage needs install, or if quick, install-quick.
# Labels: root, network (apt or npm), binfmt (qemu-user), quick (neither
# root nor network), ships (what reprotest rebuilds).
set(stage_labels root network binfmt quick ships)
set(stage_environment PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
	LANG=C.UTF-8 CI_OUT=${CI_OUT} CYFRY_SKIPS=)
foreach(variable HOME CI CI_JOBS)
	if(DEFINED ENV{${variable}})
		list(APPEND stage_environment "${variable}=$ENV{${variable}}")
	endif()
endforeach()

function(stage name minutes)
	cmake_parse_arguments(PARSE_ARGV 2 s "" "" "NEEDS;LABELS;RUN")
	set(fault "")
	if(s_UNPARSED_ARGUMENTS)
		set(fault "no keyword takes '${s_UNPARSED_ARGUMENTS}' (NEEDS, LABELS, RUN)")
	elseif(NOT minutes MATCHES "^[1-9][0-9]*$")
		set(fault "its limit '${minutes}' is no number of minutes")
	elseif(TEST ${name})
		set(fault "declared twice")
	endif()
	foreach(label IN LISTS s_LABELS)
		if(NOT label IN_LIST stage_labels)
			set(fault "no label ${label} (${stage_labels})")
		endif()
	endforeach()
	if(fault)
		message(FATAL_ERROR "stage ${name}: ${fault}")
	endif()
	if(NOT s_RUN)
		set(s_RUN .ci/stages/${name})
	endif()
	if(quick IN_LIST s_LABELS AND NOT name STREQUAL install-quick)
		list(PREPEND s_NEEDS install-quick)
	elseif(NOT name MATCHES "^install(-quick)?$")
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
	set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds} COST ${minutes}
		LABELS "${s_LABELS}" FIXTURES_SETUP ${name} FIXTURES_REQUIRED "${s_NEEDS}")
	set_property(GLOBAL APPEND PROPERTY stage_needs ${s_NEEDS})
endfunction()

# workflow(PRESET MINUTES [LABELS LABEL...]): the stage PRESET, and for a
# preset that packs, PRESET-tests after it (.ci/bin/workflow).
file(READ ${CI_TOP}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" workflowPresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
	string(JSON preset GET "${presets}" workflowPresets ${index})
	string(JSON name GET "${preset}" name)
	list(APPEND stage_workflows ${name})
	if(preset MATCHES "\"type\" *: *\"package\"")
		list(APPEND stage_packing ${name})
	endif()
endforeach()
function(workflow preset minutes)
	cmake_parse_arguments(PARSE_ARGV 2 w "" "" "LABELS")
	if(NOT preset IN_LIST stage_workflows)
		message(FATAL_ERROR "workflow ${preset}: CMakePresets.json has no such workflow preset")
	endif()
	set_property(GLOBAL APPEND PROPERTY stage_declared ${preset})
	if(NOT preset IN_LIST stage_packing)
		stage(${preset} ${minutes} LABELS ${w_LABELS} RUN .ci/bin/workflow ${preset} all)
		return()
	endif()
	stage(${preset} ${minutes} NEEDS root-workflows LABELS ships ${w_LABELS}
		RUN .ci/bin/workflow ${preset} build)
	stage(${preset}-tests ${minutes} NEEDS root-workflows ${preset}
		LABELS ${w_LABELS} RUN .ci/bin/workflow ${preset} tests)
endfunction()

# Last, since CTest ignores a need that is no test: every need is a
# stage, and every workflow preset a workflow().
function(stage_check)
	get_property(needs GLOBAL PROPERTY stage_needs)
	foreach(need IN LISTS needs)
		if(NOT TEST ${need})
			message(FATAL_ERROR "a stage needs ${need}, which is no stage")
		endif()
	endforeach()
	get_property(declared GLOBAL PROPERTY stage_declared)
	foreach(preset IN LISTS stage_workflows)
		if(NOT preset IN_LIST declared)
			message(FATAL_ERROR "the workflow preset ${preset} has no workflow() in .ci/CMakeLists.txt")
		endif()
	endforeach()
endfunction()
