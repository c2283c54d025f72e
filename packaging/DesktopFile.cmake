# Writes the freedesktop menu entry "plaitwell.desktop" for a launcher at a given path.
#   plaitwell_write_desktop_file(<template> <launcher path> <output file>)
# A launcher path with blanks, quotes or other reserved characters is written quoted and
# escaped as the desktop entry format requires, so that such a prefix still starts the program.
function(plaitwell_write_desktop_file template launcher output)
    set(quoted "${launcher}")
    # Inside a quoted Exec argument: \ " ` $ take a backslash; then the value's own escaping
    # doubles every backslash; % is the field-code character.
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    # A plain path (as /usr/bin/plaitwell) stands as it is, which is how menus and package
    # checks expect the program to be named.
    if(launcher MATCHES "^[A-Za-z0-9/._+-]+$")
        set(PLAITWELL_DESKTOP_EXEC "${launcher}")
    else()
        set(PLAITWELL_DESKTOP_EXEC "\"${quoted}\"")
    endif()
    # TryExec is a plain string value: only the value escaping applies.
    string(REPLACE "\\" "\\\\" PLAITWELL_DESKTOP_TRYEXEC "${launcher}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()
