# What a library exports, against what the header declares: included by the install and
# subproject tests.
#
# The API that a shared library exports is read from the header. It is every function that the
# class StringList declares in its public part and the header does not define (neither inline
# nor a template), and every such function of the namespace beside it (friends too). So are the
# private ones that the header marks STRINGLIST_EXPORT (inline code of the header calls them). Exported
# symbols are compared by name, without their parameters, as `nm -D --defined-only -C` gives
# them (an overload set is one name).
cmake_minimum_required(VERSION 3.25)

# Protects the characters that CMake lists take as their own: ';' separates elements, and a
# bracket keeps a ';' inside it from separating.
function(stringlist_protect out_var text)
  string(REPLACE ";" "@S@" text "${text}")
  string(REPLACE "[" "@L@" text "${text}")
  string(REPLACE "]" "@R@" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(stringlist_unprotect out_var text)
  string(REPLACE "@L@" "[" text "${text}")
  string(REPLACE "@R@" "]" text "${text}")
  string(REPLACE "@S@" ";" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The name that a declaration declares, without its parameters (`AddToHead`, `~StringList`,
# `operator+=`, `operator()`), protected.
function(stringlist_declared_name out_var declaration)
  stringlist_unprotect(declaration "${declaration}")
  if(declaration MATCHES "(operator *\\( *\\)) *\\(")
    set(name "operator()")
  else()
    string(FIND "${declaration}" "(" open)
    string(SUBSTRING "${declaration}" 0 ${open} before)
    if(NOT before MATCHES "(operator[^A-Za-z_0-9].*|~?[A-Za-z_][A-Za-z_0-9]*) *$")
      message(FATAL_ERROR "no name found in the declaration: ${declaration}")
    endif()
    string(REGEX REPLACE "[ \t\n]" "" name "${CMAKE_MATCH_1}")
  endif()
  stringlist_protect(name "${name}")
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

# The qualified names of the functions that the header at `header` gives a shared library to
# export (see the top).
function(stringlist_documented_api out_var header)
  file(READ ${header} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
  stringlist_protect(text "${text}")
  # Pieces of text, each up to a brace or the end of a statement.
  string(REGEX MATCHALL "[^{}@]*(@S@|[{}])|[^{}@]*@[LR]@" pieces "${text}")
  # Brackets are not delimiters: join the pieces that they ended to the ones that follow.
  set(joined)
  set(pending "")
  foreach(piece IN LISTS pieces)
    string(APPEND pending "${piece}")
    if(NOT pending MATCHES "@[LR]@$")
      list(APPEND joined "${pending}")
      set(pending "")
    endif()
  endforeach()

  set(api)
  set(scopes outside) # the innermost last: outside, namespace, class, other
  set(access private)
  foreach(piece IN LISTS joined)
    list(GET scopes -1 scope)
    if(scope STREQUAL "class")
      # An access label stands on a line of its own before the piece's declaration.
      while(piece MATCHES "^(.*\n)?[ \t]*(public|protected|private):[ \t]*\n(.*)$")
        set(access ${CMAKE_MATCH_2})
        set(piece "${CMAKE_MATCH_3}")
      endwhile()
    endif()
    string(REGEX REPLACE "^[ \t\n]+" "" statement "${piece}")
    string(REGEX REPLACE "(@S@|[{}])$" "" statement "${statement}")
    string(STRIP "${statement}" statement)

    if(piece MATCHES "{$")
      if(scope STREQUAL "outside" AND statement MATCHES "^namespace stringlist$")
        list(APPEND scopes namespace)
      elseif(scope STREQUAL "namespace" AND statement MATCHES "^class .*[ \t]StringList$")
        list(APPEND scopes class)
        set(access private)
      else()
        # A definition (a function's body, an inline one) or another class or namespace: what it
        # holds is not a declaration of the API.
        list(APPEND scopes other)
      endif()
      continue()
    elseif(piece MATCHES "}$")
      list(POP_BACK scopes)
      continue()
    endif()

    # A statement: a function declared here and defined in the library?
    if(NOT (scope STREQUAL "class" OR scope STREQUAL "namespace") OR
        NOT statement MATCHES "\\(" OR
        statement MATCHES "^(using|typedef|static_assert|template|friend class|friend struct)[^A-Za-z_0-9]" OR
        statement MATCHES "=[ \t\n]*(default|delete|0)[ \t\n]*$" OR
        statement MATCHES "(^|[^A-Za-z_0-9])(inline|constexpr|consteval)[^A-Za-z_0-9]")
      continue()
    endif()
    stringlist_declared_name(name "${statement}")
    if(scope STREQUAL "namespace" OR statement MATCHES "^friend[^A-Za-z_0-9]")
      list(APPEND api "stringlist::${name}")
    elseif((access STREQUAL "public" AND NOT statement MATCHES "STRINGLIST_LOCAL") OR
        statement MATCHES "STRINGLIST_EXPORT")
      list(APPEND api "stringlist::StringList::${name}")
    endif()
  endforeach()
  if(NOT scopes STREQUAL "outside")
    message(FATAL_ERROR "the braces of ${header} do not balance: ${scopes}")
  endif()
  list(REMOVE_DUPLICATES api)
  list(SORT api)
  set(${out_var} "${api}" PARENT_SCOPE)
endfunction()

# The defined dynamic symbols of `library`: their lines as nm prints them, and their names
# without parameters (`stringlist::StringList::AddToHead`, `typeinfo for X`).
function(stringlist_exported lines_var names_var nm library)
  execute_process(COMMAND ${nm} -D --defined-only -C ${library} RESULT_VARIABLE result
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm -D ${library} failed (${result}): ${err}")
  endif()
  stringlist_protect(out "${out}")
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names)
  foreach(line IN LISTS lines)
    stringlist_unprotect(symbol "${line}")
    string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" symbol "${symbol}")
    string(REGEX REPLACE "\\[abi:[^]]*\\]" "" symbol "${symbol}")
    if(symbol MATCHES "^(.*::operator\\(\\))\\(")
      set(symbol "${CMAKE_MATCH_1}")
    elseif(symbol MATCHES "^(.*::operator[^(]+)\\(")
      set(symbol "${CMAKE_MATCH_1}")
    elseif(symbol MATCHES "^([^(<]+)")
      set(symbol "${CMAKE_MATCH_1}")
    endif()
    stringlist_protect(symbol "${symbol}")
    list(APPEND names "${symbol}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${lines_var} "${lines}" PARENT_SCOPE)
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()

# A shared library exports exactly the header's API.
function(stringlist_check_exports_the_api nm library header)
  stringlist_documented_api(api ${header})
  stringlist_exported(lines names ${nm} ${library})
  set(undocumented ${names})
  list(REMOVE_ITEM undocumented ${api})
  set(missing ${api})
  list(REMOVE_ITEM missing ${names})
  if(undocumented OR missing OR NOT api)
    list(JOIN undocumented "\n  " undocumented)
    list(JOIN missing "\n  " missing)
    list(JOIN api "\n  " api)
    foreach(text undocumented missing api)
      stringlist_unprotect(${text} "${${text}}")
    endforeach()
    message(FATAL_ERROR "${library} does not export exactly the API of ${header}.\n"
      "Exported, not in the header's API:\n  ${undocumented}\n"
      "In the header's API, not exported:\n  ${missing}\n"
      "The header's API:\n  ${api}\n"
      "(a private member defined in the library is STRINGLIST_LOCAL, a free function or a "
      "friend that it defines is STRINGLIST_EXPORT: stringlist/export.h)")
  endif()
endfunction()

# A user's shared library that links the static library exports none of the header's names
# (all in namespace stringlist), whether the library or the user compiled them: no function, no
# inline member, no data, no type's information. The user's own instantiations of the standard
# library's templates on them (std::ranges::find over its iterators) are the standard library's
# names, exported as any other of the user's.
function(stringlist_check_exports_none nm library)
  execute_process(COMMAND ${nm} -D --defined-only ${library} RESULT_VARIABLE result
    OUTPUT_VARIABLE mangled ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm -D ${library} failed (${result}): ${err}")
  endif()
  # A name in the namespace is mangled as a nested name that begins with it, also under a
  # special name (a typeinfo, a guard variable, a static local).
  if(mangled MATCHES " _Z(T[VISTHW]|GV|Z)?N[rVKRO]*10stringlist")
    stringlist_exported(lines names ${nm} ${library})
    list(JOIN lines "\n  " lines)
    stringlist_unprotect(lines "${lines}")
    message(FATAL_ERROR "${library} exports the container's names:\n  ${lines}")
  endif()
endfunction()
