% ALGEBRAIC_CHAIN_BENCH  Chains without differential states between their ends, built by
% host-language loops from language files and made DAEs.
%   pmhost algebraic_chain_bench.m SHAPE RUNS N
%   SHAPE 'ladder': the resistive ladder of N nodes of the package circuit, r_k from node k to
%   node k+1 and g_k from node k to the reference, 1 Ohm each, and a 1 V source at node 1
%   (2N elements); 'springs': N springs of foundation.mechanical in series from the reference
%   to one mass (N + 1 elements). A first run of the shape at 2 nodes, which translates the
%   files, printed apart; then RUNS runs of the assembly, "build" and "dae" at N nodes, and the
%   least times of the two:
%     first run T
%     SHAPE N elements E states S build T dae T
shape = argv{1};
if ~strcmp(shape, 'ladder') && ~strcmp(shape, 'springs')
    error('algebraic_chain_bench: the shape is ''ladder'' or ''springs'', not ''%s''.', shape);
end
runs = str2double(argv{2});
bestBuild = inf;
bestDae = inf;
for r = 0:runs
    n = str2double(argv{3});
    if r == 0
        n = 2;
    end
    if strcmp(shape, 'ladder')
        net = RozizarAdizir.Network('ladder');
        nodes = cell(1, n);
        for k = 1:n
            nodes{k} = net.node(sprintf('n%d', k), circuit.electrical);
        end
        source = net.element('source', circuit.DCVoltage);
        net.connect(source.p, nodes{1});
        net.connect(source.n);
        for k = 1:n
            g = net.element(sprintf('g%d', k), circuit.Resistor);
            net.connect(g.p, nodes{k});
            net.connect(g.n);
            if k < n
                b = net.element(sprintf('r%d', k), circuit.Resistor);
                net.connect(b.p, nodes{k});
                net.connect(b.n, nodes{k + 1});
            end
        end
        elements = 2 * n;
    else
        net = RozizarAdizir.Network('springs');
        previous = [];
        for k = 1:n
            node = net.node(sprintf('n%d', k), foundation.mechanical.translational);
            s = net.element(sprintf('s%d', k), foundation.mechanical.Spring);
            s.x0 = {0.01, 'm'};
            net.connect(s.p, node);
            if isempty(previous)
                net.connect(s.n);
            else
                net.connect(s.n, previous);
            end
            previous = node;
        end
        m = net.element('m', foundation.mechanical.Mass);
        net.connect(m.M, previous);
        elements = n + 1;
    end
    tic;
    sys = net.build;
    built = toc;
    tic;
    dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
    made = toc;
    states = dae.NumStates;
    % The objects go before the next run starts its clock.
    net = []; nodes = []; previous = []; node = []; sys = []; dae = [];
    if r == 0
        fprintf('first run %.6e\n', built + made);
    else
        bestBuild = min(bestBuild, built);
        bestDae = min(bestDae, made);
    end
end
fprintf('%s %d elements %d states %d build %.6e dae %.6e\n', shape, n, elements, states, ...
        bestBuild, bestDae);
