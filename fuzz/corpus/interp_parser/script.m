% A mass on a spring and a damper, from the library's language files.
net = RozizarAdizir.Network('msd');
n = net.node('n', foundation.mechanical.translational);
m = net.element('m', foundation.mechanical.Mass);
s = net.element('s', foundation.mechanical.Spring);
d = net.element('d', foundation.mechanical.Damper);
s.x0 = {0.1, 'm'};                        % the spring starts stretched by 10 cm
net.connect(m.M, n);
net.connect(s.p, n); net.connect(s.n);    % one terminal left open: the reference
net.connect(d.p, n); net.connect(d.n);
sys = net.build;
dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
[t, ~, x] = ne_kqi(18, dae, 'ida', [0 5], struct('RelTol', 1e-8, 'AbsTol', 1e-8));
data = dae.VariableData;
fprintf('%d steps to %g s; %s = %.6f, %s = %.6f\n', numel(t), t(end), ...
        data(1).path, x(end, 1), data(2).path, x(end, 2));
svg_picture('msd.svg', 't in s', 'state', ...
            struct('x', {t, t}, 'y', {x(:, 1), x(:, 2)}, 'label', {data(1:2).path}));
