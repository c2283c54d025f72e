# Writes the freedesktop menu entry "plaitwell.desktop" for a launcher at a given path.
#   plaitwell_write_desktop_file(<template> <launcher path> <output file>)
# The launcher's path is written quoted and escaped as the desktop entry format requires, so
# that a prefix with blanks or quotes still starts the program.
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
    set(PLAITWELL_DESKTOP_EXEC "\"${quoted}\"")
    # TryExec is a plain string value: only the value escaping applies.
    string(REPLACE "\\" "\\\\" PLAITWELL_DESKTOP_TRYEXEC "${launcher}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()
