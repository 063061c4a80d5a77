# Where an installed panel-host keeps its files, under the prefix. The
# programs and modules keep the build tree's shape (bin/ beside modules/),
# so that panel-host finds its runner and modules from its own folder in
# both; /usr/bin/panel-host is a link to the program.
set(ZAZ_INSTALL_LIBEXEC lib/panel-host)
set(ZAZ_INSTALL_BIN ${ZAZ_INSTALL_LIBEXEC}/bin)
set(ZAZ_INSTALL_MODULES ${ZAZ_INSTALL_LIBEXEC}/modules)
set(ZAZ_INSTALL_DATA share/panel-host)
# The data folder as the program reaches it from its own.
file(RELATIVE_PATH ZAZ_DATA_FROM_BIN /prefix/${ZAZ_INSTALL_BIN} /prefix/${ZAZ_INSTALL_DATA})
