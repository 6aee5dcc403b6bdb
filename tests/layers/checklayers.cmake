# Fails when a source under src/ includes a header of a layer it may not use.
# Run as: cmake -DSOURCE_DIR=<src folder> -P checklayers.cmake
#
# Dependencies point one way: core <- protocol <- programming <- serial <- production (records,
# checked write, board probe, jobs and their stores, the outbox) <- linedb (the stores over
# PostgreSQL) and factory (the factory's record destinations) <- the front ends (windows, gang,
# cli); the report (the line's figures and their page) reads production's records and serves cli,
# which hands it the line database's records as a feed; the widgets of app serve the windowed
# front ends and use production (the job panel over a job's runner) and what it uses; the
# simulator uses protocol and core. A layer may include its own headers and those of the layers it
# lists here. Every folder under src/ must be a layer of
# this table: a new folder is given its place here first. A layer of the table without a folder is
# left to src/CMakeLists.txt, which adds each by name.

cmake_minimum_required(VERSION 3.21)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(allowed_core core)
set(allowed_protocol protocol core)
set(allowed_programming programming protocol core)
set(allowed_serial serial programming protocol core)
set(allowed_production production serial programming protocol core)
set(allowed_linedb linedb production serial programming protocol core)
set(allowed_factory factory production serial programming protocol core)
set(allowed_windows windows app linedb factory production serial programming protocol core)
set(allowed_gang gang app linedb factory production serial programming protocol core)
set(allowed_report report production serial programming protocol core)
set(allowed_cli cli linedb factory report production serial programming protocol core)
set(allowed_app app production serial programming protocol core)
set(allowed_sim sim protocol core)
set(layers core protocol programming serial production linedb factory report windows gang cli app sim)

set(faults "")
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry} AND NOT entry IN_LIST layers)
    string(APPEND faults "src/${entry}: no layer of the table; give it its place in ${CMAKE_CURRENT_LIST_FILE}\n")
  endif()
endforeach()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*\\.\\./")
    foreach(line IN LISTS climbing)
      string(STRIP "${line}" line)
      string(APPEND faults "src/${source}: ${line}: a path with \"..\" hides the layer it reaches\n")
    endforeach()
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][a-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([a-z_]+)/.*$" "\\1" used "${line}")
      # Only folders that are layers count: <sys/ioctl.h> names no layer.
      if(used IN_LIST layers AND NOT used IN_LIST allowed_${layer})
        string(STRIP "${line}" line)
        string(APPEND faults "src/${source}: ${line}: ${layer} may not use ${used}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes across the layers' order:\n${faults}")
endif()
