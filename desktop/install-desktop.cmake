# Run by `cmake --install`: the launcher, the desktop entry, the icons, the
# Markdown MIME type, the AppStream metainfo, the manual pages and the shell
# completions, with the desktop's databases brought up to date so that file
# managers offer Zarnok Preview under "Open With". With DESTDIR (a staging tree a
# package is made from) the databases are left alone: what they would write there
# is generated data of the whole system, which the package manager's triggers
# bring up to date once the package is installed. The desktop files go under
# <prefix>/share unless ZARNOK_DESKTOP_DATA_DIR (environment) names another folder
# (a system-wide install under /opt puts them where desktops look, /usr/local/share).
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(data "$ENV{ZARNOK_DESKTOP_DATA_DIR}")
if(data STREQUAL "")
  set(data "${prefix}/share")
endif()
set(ZARNOK_BUNDLE "${prefix}/lib/zarnok/Zarnok.app")
set(ZARNOK_LAUNCHER "${prefix}/bin/zarnok")
set(stage "$ENV{DESTDIR}")
# The paths as the files that name them read them, so that a prefix with a
# space (a home folder "/home/Ana Lima") or a quote still works. The entry's
# Exec is quoted: inside the quotes ", `, $ and \ take a backslash, the entry's
# own string escaping then doubles every backslash, and % is written %%.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ZARNOK_LAUNCHER_EXEC "${ZARNOK_LAUNCHER}")
string(REPLACE "\\" "\\\\" ZARNOK_LAUNCHER_EXEC "${ZARNOK_LAUNCHER_EXEC}")
string(REPLACE "%" "%%" ZARNOK_LAUNCHER_EXEC "\"${ZARNOK_LAUNCHER_EXEC}\"")
string(REPLACE "\\" "\\\\" ZARNOK_LAUNCHER_ENTRY "${ZARNOK_LAUNCHER}")
# The launcher names the bundle inside double quotes of the shell.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ZARNOK_BUNDLE_SHELL "${ZARNOK_BUNDLE}")

configure_file("${ZARNOK_DESKTOP_SOURCE}/zarnok.in" "${stage}${ZARNOK_LAUNCHER}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The entry and the metainfo as the build translated them (po/).
configure_file("${ZARNOK_DESKTOP_TRANSLATED}/app.zarnok.Preview.desktop.in"
               "${stage}${data}/applications/app.zarnok.Preview.desktop" @ONLY)
# file(INSTALL) adds DESTDIR itself.
set(icons "${data}/icons/hicolor")
file(INSTALL "${ZARNOK_DESKTOP_SOURCE}/app.zarnok.Preview.svg" DESTINATION "${icons}/scalable/apps")
file(INSTALL "${ZARNOK_DESKTOP_SOURCE}/app.zarnok.Preview-symbolic.svg" DESTINATION "${icons}/symbolic/apps")
file(INSTALL "${ZARNOK_ICON_PNG}" DESTINATION "${icons}/48x48/apps")
file(INSTALL "${ZARNOK_DESKTOP_SOURCE}/zarnok-markdown.xml" DESTINATION "${data}/mime/packages")
file(INSTALL "${ZARNOK_DESKTOP_TRANSLATED}/app.zarnok.Preview.metainfo.xml" DESTINATION "${data}/metainfo")
file(INSTALL "${ZARNOK_DESKTOP_SOURCE}/man/zarnok.1" "${ZARNOK_DESKTOP_SOURCE}/man/zarnok-fonts.1"
             "${ZARNOK_DESKTOP_SOURCE}/man/ZarnokQuickLook.1" DESTINATION "${data}/man/man1")
# bash-completion looks in <data>/bash-completion/completions, ~/.local/share's too.
file(INSTALL "${ZARNOK_DESKTOP_SOURCE}/completions/zarnok.bash" DESTINATION "${data}/bash-completion/completions"
     RENAME zarnok)
# Debian's zsh looks in /usr/share/zsh/vendor-completions for what packages bring,
# and in <data>/zsh/site-functions for what is installed locally.
if(data STREQUAL "/usr/share")
  set(zsh_folder "${data}/zsh/vendor-completions")
else()
  set(zsh_folder "${data}/zsh/site-functions")
endif()
file(INSTALL "${ZARNOK_DESKTOP_SOURCE}/completions/_zarnok" DESTINATION "${zsh_folder}")
message(STATUS "Installing: ${stage}${ZARNOK_LAUNCHER}, ${stage}${data}/applications/app.zarnok.Preview.desktop")

# A package leaves the previewer's names alone: the desktop's previewer package owns
# the same service files, and Space is the user's choice, made with install-desktop.sh.
if(NOT stage STREQUAL "")
  message(STATUS "DESTDIR is set: the MIME and desktop databases are left to the package's triggers")
  return()
endif()

# Space in the file manager: the session bus starts Zarnok for the previewer's
# names, before the previewer the desktop had (the bus reads these folders
# first). The file never outlives Zarnok: started with the bundle gone, it
# removes itself and runs the previewer whose service file comes next, so the
# press that found it gone still shows its file.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" bundle_quoted "${ZARNOK_BUNDLE}/Contents/MacOS/Zarnok")
foreach(ZARNOK_SERVICE_NAME org.gnome.NautilusPreviewer org.nemo.Preview)
  set(service "${data}/dbus-1/services/${ZARNOK_SERVICE_NAME}.service")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" service_quoted "${service}")
  set(ZARNOK_SERVICE_EXEC_ARGUMENTS "\"${bundle_quoted}\" \"${service_quoted}\"")
  configure_file("${ZARNOK_DESKTOP_SOURCE}/previewer.service.in" "${stage}${service}" @ONLY)
endforeach()
message(STATUS "Installing: Space in the file manager shows notes with Zarnok "
               "(${stage}${data}/dbus-1/services/org.gnome.NautilusPreviewer.service); "
               "scripts/install-desktop.sh --space-off gives it back to the desktop's previewer")

foreach(tool_and_folder "update-mime-database;mime" "update-desktop-database;applications")
  list(GET tool_and_folder 0 tool)
  list(GET tool_and_folder 1 folder)
  find_program(found_tool ${tool})
  if(found_tool)
    execute_process(COMMAND "${found_tool}" "${stage}${data}/${folder}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(WARNING "${tool} ${stage}${data}/${folder} failed (${status})")
    endif()
  else()
    message(WARNING "${tool} not found: run it on ${data}/${folder} to make \"Open With\" offer Zarnok")
  endif()
  unset(found_tool CACHE)
endforeach()
