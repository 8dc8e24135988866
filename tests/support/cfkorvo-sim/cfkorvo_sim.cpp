// cfkorvo-sim: stands in for the configurator host program that loads Linkset2, reads its
// module descriptor, hands over the host record and creates its forms. Not built yet: it ends
// with 0.
int main() { return 0; }
