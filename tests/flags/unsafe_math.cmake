# The project configured with each unsafe floating-point flag in CMAKE_CXX_FLAGS, by each
# compiler given: its sine and cosine must still be correctly rounded (the build's own options
# come last and override them), checked against MPFR.
# cmake -DSOURCE=... -DWORK=... -DCOMPILERS=g++;clang++-14 -P unsafe_math.cmake
set(failed "")
foreach(compiler ${COMPILERS})
  foreach(flag -funsafe-math-optimizations -fassociative-math -freciprocal-math)
    get_filename_component(name ${compiler} NAME)
    set(dir ${WORK}/${name}${flag})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -DCMAKE_CXX_COMPILER=${compiler}
        -DCMAKE_CXX_FLAGS=${flag} -DCMAKE_BUILD_TYPE=Release -DTORUSDATA_VIEWER=OFF
        -DTORUSDATA_HARDENING=OFF -DBUILD_TESTING=ON
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(status EQUAL 0)
      execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target sincos_flags_check
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    endif()
    if(status EQUAL 0)
      execute_process(COMMAND ${dir}/tests/flags/sincos_flags_check RESULT_VARIABLE status
        OUTPUT_VARIABLE output ERROR_VARIABLE output)
      message(STATUS "${name} ${flag}: ${output}")
    else()
      message(STATUS "${name} ${flag}: not built: ${errors}")
    endif()
    if(NOT status EQUAL 0)
      list(APPEND failed "${name} ${flag}")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "wrong sines or cosines, or no build, with: ${failed}")
endif()
