// libmemseal.so: the auxiliary secure-INI reader that Linkset2 carries as data and loads at run
// time. It links against nothing of the system. Its entry points are not built yet.
