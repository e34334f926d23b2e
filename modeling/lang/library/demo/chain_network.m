function net = chain_network(n, x0)
% CHAIN_NETWORK  The network "chain" of n mass-spring-damper cells, from the library's files.
%   Cell i holds the node ni, the mass mi at it, and the spring si and the damper di from it
%   to the node of cell i-1 (the mechanical reference for cell 1); n = 1 is the single
%   oscillator. Every spring starts stretched by x0 metres.
domain = foundation.mechanical.translational;
mass = foundation.mechanical.Mass;
spring = foundation.mechanical.Spring;
damper = foundation.mechanical.Damper;

net = RozizarAdizir.Network('chain');
previous = [];
for i = 1:n
    node = net.node(sprintf('n%d', i), domain);
    m = net.element(sprintf('m%d', i), mass);
    net.connect(m.M, node);
    s = net.element(sprintf('s%d', i), spring);
    s.x0 = {x0, 'm'};
    d = net.element(sprintf('d%d', i), damper);
    net.connect(s.p, node);
    net.connect(d.p, node);
    if isempty(previous)
        net.connect(s.n);
        net.connect(d.n);
    else
        net.connect(s.n, previous);
        net.connect(d.n, previous);
    end
    previous = node;
end
end
