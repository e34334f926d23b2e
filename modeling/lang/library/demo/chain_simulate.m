function [t, states, closed, names] = chain_simulate(net, n, x0, stop)
% CHAIN_SIMULATE  The chain network of CHAIN_NETWORK simulated, and its closed form.
%   "build", "dae" and the simulator "ida" run the network of n cells over [0 stop] at
%   RelTol = AbsTol = 1e-10, from every spring stretched by x0 and every mass at rest.
%   t are the solver's times; states(j, :) the stretches x1..xn, then the speeds v1..vn at
%   t(j); closed(j, :) the same from the matrix exponential of the linear system; names the
%   state paths in that order.
sys = net.build;
dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
[t, ~, y] = ne_kqi(18, dae, 'ida', [0 stop], struct('RelTol', 1e-10, 'AbsTol', 1e-10));

% The solver orders the states as the DAE lists them; the paths say which is which.
names = cell(1, 2 * n);
for i = 1:n
    names{i} = sprintf('chain.s%d.x', i);
    names{n + i} = sprintf('chain.m%d.v', i);
end
data = dae.VariableData;
paths = {data.path};
order = zeros(1, 2 * n);
for k = 1:2 * n
    order(k) = find(strcmp(paths, names{k}));
end
states = y(:, order);

% The library's defaults: k = 10 N/m, b = 3 N*s/m, m = 1 kg. The stretch of spring i grows
% with v(i) - v(i-1); mass i feels its own spring and damper and those of cell i+1.
k = 10; b = 3; mk = 1;
A = zeros(2 * n);
for i = 1:n
    A(i, n + i) = 1;
    A(n + i, i) = -k / mk;
    A(n + i, n + i) = -b / mk;
    if i > 1
        A(i, n + i - 1) = -1;
        A(n + i, n + i - 1) = b / mk;
    end
    if i < n
        A(n + i, i + 1) = k / mk;
        A(n + i, n + i + 1) = b / mk;
        A(n + i, n + i) = A(n + i, n + i) - b / mk;
    end
end
start = [x0 * ones(n, 1); zeros(n, 1)];
closed = zeros(numel(t), 2 * n);
for j = 1:numel(t)
    closed(j, :) = (expm(A * t(j)) * start)';
end
end
