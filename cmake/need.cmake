# The build's one report of a missing tool. cyfry_need(LIST VARIABLE
# PROGRAM PACKAGE [WHAT]) looks for PROGRAM and, when it is missing,
# appends to the caller's LIST "PROGRAM is not installed (Debian package
# PACKAGE)", with ", so WHAT do not run" when WHAT is given, and PACKAGE
# to LIST_packages; the caller decides whether that stops the build.
function(cyfry_need list variable program package)
	find_program(${variable} ${program})
	if(NOT ${variable})
		set(reason "${program} is not installed (Debian package ${package})")
		if(ARGN)
			string(APPEND reason ", so ${ARGN} do not run")
		endif()
		list(APPEND ${list} "${reason}")
		list(APPEND ${list}_packages ${package})
		set(${list} "${${list}}" PARENT_SCOPE)
		set(${list}_packages "${${list}_packages}" PARENT_SCOPE)
	endif()
endfunction()
