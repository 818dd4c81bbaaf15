# Converts the program's icon (a Windows .ico, as the resource compiler embeds it) to a PNG,
# enlarged by a whole FACTOR: cmake -D ICON=... -D FACTOR=... -D OUTPUT=... with the netpbm tools
# WINICONTOPAM, PAMENLARGE and PAMTOPNG. The icon's mask becomes the PNG's alpha channel.
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(
    COMMAND "${WINICONTOPAM}" -quiet "${ICON}"
    COMMAND "${PAMENLARGE}" "${FACTOR}"
    COMMAND "${PAMTOPNG}"
    OUTPUT_FILE "${OUTPUT}"
    COMMAND_ERROR_IS_FATAL ANY)
