# The fuzz targets: each fuzz/NAME_fuzzer.cpp, seeded from fuzz/corpus/NAME and replayed by the
# ordinary tests from fuzz/crashers/NAME, with the libraries it stands on.
set(GLYPHWELL_FUZZ_TARGETS load_icon load_icon_file resource dialog_template profile dos_path command_line icon_library library_reading thumbnail)
set(GLYPHWELL_FUZZ_LIBS_load_icon core test_support platform_kernel)
set(GLYPHWELL_FUZZ_LIBS_load_icon_file core test_support platform_kernel)
set(GLYPHWELL_FUZZ_LIBS_resource platform_user)
set(GLYPHWELL_FUZZ_LIBS_dialog_template platform_user)
set(GLYPHWELL_FUZZ_LIBS_profile platform_host)
set(GLYPHWELL_FUZZ_LIBS_dos_path platform_dos)
set(GLYPHWELL_FUZZ_LIBS_command_line platform_kernel)
set(GLYPHWELL_FUZZ_LIBS_icon_library platform_exe)
set(GLYPHWELL_FUZZ_LIBS_library_reading platform_exe)
set(GLYPHWELL_FUZZ_LIBS_thumbnail thumbnailer)
