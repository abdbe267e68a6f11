# The one npm install step: cyfry_npm_packages(SOURCES) copies SOURCES's
# package.json, package-lock.json and .npmrc into the current folder of
# the build and runs `npm ci` (CYFRY_NPM) there, so that node_modules holds
# what the lockfile pins, and never lands in the sources.
function(cyfry_npm_packages sources)
	set(folder ${CMAKE_CURRENT_BINARY_DIR})
	add_custom_command(OUTPUT ${folder}/node_modules/.package-lock.json
		COMMAND ${CMAKE_COMMAND} -E copy ${sources}/package.json
			${sources}/package-lock.json ${sources}/.npmrc ${folder}
		COMMAND ${CYFRY_NPM} ci --ignore-scripts --no-audit --no-fund
			--loglevel=error
		DEPENDS ${sources}/package.json ${sources}/package-lock.json
			${sources}/.npmrc
		WORKING_DIRECTORY ${folder}
		COMMENT "Installing the npm packages as ${sources}/package-lock.json pins them"
		VERBATIM)
endfunction()
