# What a frame wait's outcome means, for the capture tool and the INDI driver: the decisions,
# pure functions of the figures read, and the looks at the stream and the ring they are made
# of. Included by both, so that the driver builds without the tool; defined once.
if(NOT TARGET lunvex_frame_wait)
  add_library(lunvex_frame_wait STATIC ${CMAKE_CURRENT_LIST_DIR}/frame_wait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_watch.cpp)
  target_include_directories(lunvex_frame_wait PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(lunvex_frame_wait PRIVATE ${LUNVEX_WARNINGS})
  target_link_libraries(lunvex_frame_wait PUBLIC LunvexClient)
endif()
